<?xml version="1.0" encoding="UTF-8"?>
<!-- The receipt of examples/receipt-template.xml as XSL-FO, written the way a peer would lay it out for
     FOP: one page sequence a ticket on 210 x 140 mm paper, every text in an absolutely placed box at
     the template's place (one template unit is 0.2 mm; the page margins are 8 mm left and 6 mm top),
     the item rows one under another at the template's row pitch (6.4 mm). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:fo="http://www.w3.org/1999/XSL/Format">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:param name="date" select="'2024-03-02'"/>
  <xsl:param name="payee" select="'杭州华联商贸有限公司'"/>

  <xsl:template match="/*">
    <fo:root font-family="UMing" font-size="4mm">
      <fo:layout-master-set>
        <fo:simple-page-master master-name="receipt" page-width="210mm" page-height="140mm"
                               margin-left="8mm" margin-top="6mm" margin-right="8mm" margin-bottom="6mm">
          <fo:region-body/>
        </fo:simple-page-master>
      </fo:layout-master-set>
      <xsl:apply-templates select="record"/>
    </fo:root>
  </xsl:template>

  <!-- A text box: left, top and width in template units (0.2 mm). -->
  <xsl:template name="box">
    <xsl:param name="left"/>
    <xsl:param name="top"/>
    <xsl:param name="width"/>
    <xsl:param name="height" select="32"/>
    <xsl:param name="align" select="'start'"/>
    <xsl:param name="style" select="'body'"/>
    <xsl:param name="text"/>
    <fo:block-container absolute-position="absolute" left="{$left * 0.2}mm" top="{$top * 0.2}mm"
                        width="{$width * 0.2}mm" height="{$height * 0.2}mm" overflow="hidden">
      <fo:block text-align="{$align}" wrap-option="no-wrap">
        <xsl:choose>
          <xsl:when test="$style = 'title'">
                        <xsl:attribute name="font-weight">bold</xsl:attribute>
            <xsl:attribute name="font-size">8.8mm</xsl:attribute>
            <xsl:attribute name="letter-spacing">4.8mm</xsl:attribute>
          </xsl:when>
          <xsl:when test="$style = 'amount'">
                        <xsl:attribute name="font-weight">bold</xsl:attribute>
            <xsl:attribute name="font-size">4.8mm</xsl:attribute>
          </xsl:when>
          <xsl:when test="$style = 'body'">
            <xsl:attribute name="font-size">4.4mm</xsl:attribute>
          </xsl:when>
        </xsl:choose>
        <xsl:value-of select="$text"/>
      </fo:block>
    </fo:block-container>
  </xsl:template>

  <xsl:template match="record">
    <fo:page-sequence master-reference="receipt">
      <fo:flow flow-name="xsl-region-body">
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="0"/><xsl:with-param name="top" select="0"/>
          <xsl:with-param name="width" select="970"/><xsl:with-param name="height" select="60"/>
          <xsl:with-param name="align" select="'center'"/><xsl:with-param name="style" select="'title'"/>
          <xsl:with-param name="text" select="'收款收据'"/>
        </xsl:call-template>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="710"/><xsl:with-param name="top" select="80"/>
          <xsl:with-param name="width" select="260"/><xsl:with-param name="align" select="'end'"/>
          <xsl:with-param name="text" select="concat('No. ', column[@name='收据编号']/@value)"/>
        </xsl:call-template>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="0"/><xsl:with-param name="top" select="80"/>
          <xsl:with-param name="width" select="360"/>
          <xsl:with-param name="text" select="concat('开票日期：', $date)"/>
        </xsl:call-template>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="0"/><xsl:with-param name="top" select="120"/>
          <xsl:with-param name="width" select="700"/>
          <xsl:with-param name="text" select="concat('付款单位：', column[@name='付款单位']/@value)"/>
        </xsl:call-template>
        <fo:block-container absolute-position="absolute" left="0mm" top="32mm" width="194mm" height="60mm"
                            border="0.2mm solid black"><fo:block/></fo:block-container>
        <xsl:call-template name="header"><xsl:with-param name="left" select="10"/><xsl:with-param name="width" select="330"/><xsl:with-param name="text" select="'品名'"/></xsl:call-template>
        <xsl:call-template name="header"><xsl:with-param name="left" select="350"/><xsl:with-param name="width" select="160"/><xsl:with-param name="text" select="'规格'"/></xsl:call-template>
        <xsl:call-template name="header"><xsl:with-param name="left" select="520"/><xsl:with-param name="width" select="110"/><xsl:with-param name="text" select="'数量'"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
        <xsl:call-template name="header"><xsl:with-param name="left" select="640"/><xsl:with-param name="width" select="150"/><xsl:with-param name="text" select="'单价'"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
        <xsl:call-template name="header"><xsl:with-param name="left" select="800"/><xsl:with-param name="width" select="160"/><xsl:with-param name="text" select="'金额'"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
        <xsl:for-each select="subrecord">
          <xsl:variable name="top" select="210 + 32 * (position() - 1)"/>
          <xsl:call-template name="cell"><xsl:with-param name="left" select="10"/><xsl:with-param name="top" select="$top"/><xsl:with-param name="width" select="330"/><xsl:with-param name="text" select="column[@name='品名']/@value"/></xsl:call-template>
          <xsl:call-template name="cell"><xsl:with-param name="left" select="350"/><xsl:with-param name="top" select="$top"/><xsl:with-param name="width" select="160"/><xsl:with-param name="text" select="column[@name='规格']/@value"/></xsl:call-template>
          <xsl:call-template name="cell"><xsl:with-param name="left" select="520"/><xsl:with-param name="top" select="$top"/><xsl:with-param name="width" select="110"/><xsl:with-param name="text" select="column[@name='数量']/@value"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
          <xsl:call-template name="cell"><xsl:with-param name="left" select="640"/><xsl:with-param name="top" select="$top"/><xsl:with-param name="width" select="150"/><xsl:with-param name="text" select="column[@name='单价']/@value"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
          <xsl:call-template name="cell"><xsl:with-param name="left" select="800"/><xsl:with-param name="top" select="$top"/><xsl:with-param name="width" select="160"/><xsl:with-param name="text" select="column[@name='金额']/@value"/><xsl:with-param name="align" select="'end'"/></xsl:call-template>
        </xsl:for-each>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="0"/><xsl:with-param name="top" select="480"/>
          <xsl:with-param name="width" select="620"/>
          <xsl:with-param name="text" select="concat('人民币（大写）：', column[@name='大写金额']/@value)"/>
        </xsl:call-template>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="640"/><xsl:with-param name="top" select="478"/>
          <xsl:with-param name="width" select="320"/><xsl:with-param name="align" select="'end'"/>
          <xsl:with-param name="style" select="'amount'"/>
          <xsl:with-param name="text" select="concat('合计：￥', column[@name='合计金额']/@value)"/>
        </xsl:call-template>
        <xsl:call-template name="box">
          <xsl:with-param name="left" select="0"/><xsl:with-param name="top" select="560"/>
          <xsl:with-param name="width" select="970"/>
          <xsl:with-param name="text"
                          select="concat('收款单位（盖章）：', $payee, '　　经办人：', column[@name='经办人']/@value)"/>
        </xsl:call-template>
      </fo:flow>
    </fo:page-sequence>
  </xsl:template>

  <xsl:template name="header">
    <xsl:param name="left"/>
    <xsl:param name="width"/>
    <xsl:param name="text"/>
    <xsl:param name="align" select="'start'"/>
    <xsl:call-template name="box">
      <xsl:with-param name="left" select="$left"/><xsl:with-param name="top" select="170"/>
      <xsl:with-param name="width" select="$width"/><xsl:with-param name="align" select="$align"/>
      <xsl:with-param name="text" select="$text"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="cell">
    <xsl:param name="left"/>
    <xsl:param name="top"/>
    <xsl:param name="width"/>
    <xsl:param name="text"/>
    <xsl:param name="align" select="'start'"/>
    <xsl:call-template name="box">
      <xsl:with-param name="left" select="$left"/><xsl:with-param name="top" select="$top"/>
      <xsl:with-param name="width" select="$width"/><xsl:with-param name="align" select="$align"/>
      <xsl:with-param name="style" select="'default'"/><xsl:with-param name="text" select="$text"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
